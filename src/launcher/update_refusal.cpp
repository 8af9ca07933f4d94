#include "launcher/update_refusal.h"

namespace launcher {

std::string refusalMessage(std::optional<update::ManifestProblem> problem) {
  const std::string lead = "Atualização recusada: ";
  if (!problem) return lead + "o servidor não enviou o manifesto assinado.";
  switch (*problem) {
    case update::ManifestProblem::Malformed:
      return lead + "o manifesto está danificado.";
    case update::ManifestProblem::MissingSignature:
      return lead + "o manifesto não está assinado.";
    case update::ManifestProblem::BadSignature:
      return lead + "a assinatura do manifesto não confere.";
    case update::ManifestProblem::WrongKey:
      return lead + "o manifesto foi assinado por outra chave.";
    case update::ManifestProblem::Expired:
      return lead + "o manifesto expirou.";
    case update::ManifestProblem::Rollback:
      return lead + "o manifesto é mais antigo que o já aceito.";
    case update::ManifestProblem::ListMismatch:
      return lead + "a lista de atualização foi alterada.";
    case update::ManifestProblem::KeyChain:
      return lead + "a troca de chave do manifesto não confere.";
    case update::ManifestProblem::ConfigMismatch:
      return lead + "a configuração do servidor foi alterada.";
  }
  return lead + "o manifesto está danificado.";
}

}  // namespace launcher
