#include "launcher/update_refusal.h"

namespace launcher {

std::string refusalMessage(std::optional<trust::ManifestProblem> problem) {
  const std::string lead = "Atualização recusada: ";
  if (!problem) return lead + "o servidor não enviou o manifesto assinado.";
  switch (*problem) {
    case trust::ManifestProblem::Malformed:
      return lead + "o manifesto está danificado.";
    case trust::ManifestProblem::MissingSignature:
      return lead + "o manifesto não está assinado.";
    case trust::ManifestProblem::BadSignature:
      return lead + "a assinatura do manifesto não confere.";
    case trust::ManifestProblem::WrongKey:
      return lead + "o manifesto foi assinado por outra chave.";
    case trust::ManifestProblem::Expired:
      return lead + "o manifesto expirou.";
    case trust::ManifestProblem::Rollback:
      return lead + "o manifesto é mais antigo que o já aceito.";
    case trust::ManifestProblem::ListMismatch:
      return lead + "a lista de atualização foi alterada.";
    case trust::ManifestProblem::KeyChain:
      return lead + "a troca de chave do manifesto não confere.";
    case trust::ManifestProblem::ConfigMismatch:
      return lead + "a configuração do servidor foi alterada.";
  }
  return lead + "o manifesto está danificado.";
}

}  // namespace launcher
