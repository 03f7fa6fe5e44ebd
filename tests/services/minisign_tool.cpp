/*
 * Runs the minisign command-line tool through the shell to make a password-free key pair and
 * signatures for update tests, and reads and writes files as raw bytes. The constructor writes the
 * key files that key_text and sign later read, so it must come first. sign writes the signature
 * beside the signed file and returns its text. A command that exits with a nonzero status throws
 * runtime_error naming that command.
 */
#include "tests/services/minisign_tool.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "framework/base/base64.hpp"

namespace updater_test {
namespace {

void run(const std::string& command) {
  // All output is discarded, so the exit status is the only sign of failure.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Single quotes keep spaces in paths and comments as one shell word.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Checks the stream after writing, so a file that cannot be opened or written throws.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

Minisign::Minisign(const std::filesystem::path& folder, const std::string& name)
    : public_key_(folder / (name + ".pub")), secret_key_(folder / (name + ".key")) {
  // -G makes a key pair, -W skips the password, and -f overwrites key files already in the folder.
  run("minisign -G -W -f -p " + quoted(public_key_) + " -s " + quoted(secret_key_));
}

std::string Minisign::key_text() const { return fw::base64_encode(read_file(public_key_)); }

std::string Minisign::sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy) const {
  // The file name with ".minisig" added, e.g. "app.tar.gz" becomes "app.tar.gz.minisig".
  const std::filesystem::path signature = file.string() + ".minisig";
  // -l picks the legacy signature form instead of the prehashed one, and -t sets the trusted
  // comment.
  run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + quoted(secret_key_) + " -m " + quoted(file) +
      " -x " + quoted(signature) + " -t " + quoted(trusted_comment));
  return read_file(signature);
}

}  // namespace updater_test
