#pragma once
// Keys and signatures made by the real minisign tool, in a folder of the test's own.
#include <filesystem>
#include <string>

namespace updater_test {

class Minisign {
 public:
  // A new key pair without a password in `folder`, named `name`.
  Minisign(const std::filesystem::path& folder, const std::string& name);
  // The key as the updater's settings hold it: base64 of the public-key file.
  std::string key_text() const;
  // The signature file's text for `file`, prehashed or in the legacy form.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const;
  const std::filesystem::path& public_key_file() const { return public_key_; }

 private:
  std::filesystem::path public_key_, secret_key_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);

}  // namespace updater_test
