#include "tool/signing_key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_folder.h"
#include "tool/tool_error.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// RFC 8032, section 7.1, TEST 1.
constexpr char kSeed[] = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr char kPublic[] = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

TEST(SigningKeyFile, ReadsBackTheKeyItWrote) {
  TempFolder folder;
  const fs::path file = folder.path() / "k.key";
  tool::writeNewSigningKeyFile(file, trust::SigningKey::fromSeedHex(kSeed));
  const tool::SigningKeyFile read = tool::readSigningKeyFile(file);
  EXPECT_EQ(trust::publicKeyText(read.key.publicKey()), kPublic);
  EXPECT_FALSE(read.warning);
  EXPECT_THROW(tool::writeNewSigningKeyFile(file, trust::SigningKey::generate()), tool::ToolError);
  EXPECT_EQ(trust::publicKeyText(tool::readSigningKeyFile(file).key.publicKey()), kPublic);

  ::chmod(file.c_str(), 0644);
  const tool::SigningKeyFile exposed = tool::readSigningKeyFile(file);
  ASSERT_TRUE(exposed.warning);
  EXPECT_NE(exposed.warning->find("chmod 600"), std::string::npos);
}

TEST(SigningKeyFile, RefusesFilesItDidNotWrite) {
  const std::string header = "launcher-signing-key 1\n";
  const std::string seed = std::string("seed ") + kSeed + "\n";
  const std::string publicLine = std::string("public ") + kPublic + "\n";
  struct Case {
    const char* what;
    std::string content;
    const char* inMessage;
  } cases[] = {
      {"empty", "", "not a signing key file"},
      {"a public key alone", std::string(kPublic) + "\n", "not a signing key file"},
      {"another header", "launcher-signing-key 2\n" + seed + publicLine, "not a signing key file"},
      {"a short seed", header + "seed 9d61\n" + publicLine, "64 hexadecimal digits"},
      {"a public key of another seed", header + seed + "public " + std::string(64, 'a') + "\n", "altered"},
      {"a line more", header + seed + publicLine + "x\n", "not a signing key file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const fs::path file = folder.write("k.key", c.content);
    try {
      tool::readSigningKeyFile(file);
      ADD_FAILURE() << "accepted";
    } catch (const tool::ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(tool::readSigningKeyFile("/no/such/k.key"), tool::ToolError);
}

}  // namespace
