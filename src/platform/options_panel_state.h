// What the options panel's controls hold: the state the controller fills them
// from and reads back.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class ColourChoice { None, Min, Max };  // radio buttons mincor / maxcor

// The controls of the options panel, as the game settings fill and read them.
struct OptionsPanelState {
  bool visible = false;
  std::string editwlogin = "Digite Aqui seu Login";
  std::string editwsenha;
  bool editwsenhaEnabled = true;
  bool PwD = false;  // the "Salvar Senha" box
  std::vector<std::string> resolucaoItems;
  std::string resolucao = "Selecione a Resolucao";
  bool modojanela = false;
  bool SomEfeitos = false;
  bool SomTemas = false;
  ColourChoice colour = ColourChoice::None;
  std::vector<std::string> LinguagemItems;
  std::string Linguagem = "Selecione";
  std::string LimiteDownload = "0";  // "Limite de download (KB/s)": digits only

  bool operator==(const OptionsPanelState&) const = default;
};

}  // namespace platform
