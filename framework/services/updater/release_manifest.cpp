/*
 * Reads the updater's release manifest. Size and nesting are checked on the raw bytes first; only
 * then is the JSON parsed without exceptions. Its version, optional notes and pubDate, and one url
 * and signature per platform then fill a ReleaseManifest. Limits broken by size or depth return
 * ErrorKind::NotAllowed, and every other problem returns a plain error.
 */
#include "framework/services/updater/release_manifest.hpp"

#include <algorithm>

#include "framework/base/json.hpp"

namespace fw::updater {
namespace {

// Deepest nesting of arrays and objects, counted before parsing so that no hostile document
// reaches a recursive step of the JSON library.
int nesting_depth(std::string_view text) {
  // depth counts brackets opened outside strings. Unbalanced text can drive it below zero, but
  // only its highest value is returned. In {"a":"[[["} the brackets sit inside a string, so the
  // result is 1.
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash, such as the quote in \", neither ends the string nor
      // counts as a bracket.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

Result<std::string> text_field(const Json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return error(where + " has no \"" + key + "\"");
  if (!it->is_string()) return error(where + "'s \"" + key + "\" is not a string");
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  // A missing key and an explicit null both count as absent.
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return error(std::string("the release manifest's \"") + key + "\" is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::map<std::string, ReleasePackage>> read_platforms(const Json& manifest) {
  auto it = manifest.find("platforms");
  if (it == manifest.end() || !it->is_object()) return error("the release manifest has no \"platforms\" object");
  std::map<std::string, ReleasePackage> platforms;
  for (const auto& [name, entry] : it->items()) {
    // The server's own names are not echoed back to the page.
    const std::string where = "a platform entry of the release manifest";
    if (!entry.is_object()) return error(where + " is not an object");
    FW_TRY(std::string url, text_field(entry, "url", where));
    FW_TRY(std::string signature, text_field(entry, "signature", where));
    platforms.emplace(name, ReleasePackage{std::move(url), std::move(signature)});
  }
  return platforms;
}

}  // namespace

Result<ReleaseManifest> read_release_manifest(std::string_view bytes) {
  if (bytes.size() > kMaxManifestSize)
    return error(ErrorKind::NotAllowed,
                 "the release manifest is larger than " + std::to_string(kMaxManifestSize) + " bytes");
  if (nesting_depth(bytes) > kMaxManifestDepth)
    return error(ErrorKind::NotAllowed, "the release manifest is nested too deeply");
  // With exceptions off, a parse error comes back as a discarded value, which the next line
  // checks.
  Json manifest = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return error("the release manifest is not valid JSON");
  if (!manifest.is_object()) return error("the release manifest is not a JSON object");
  const std::string where = "the release manifest";
  FW_TRY(std::string version_text, text_field(manifest, "version", where));
  // A version text that SemVer::parse rejects fails the whole manifest.
  auto version = SemVer::parse(version_text);
  if (!version) return error("the release manifest's version is not a semantic version");
  FW_TRY(auto notes, optional_text_field(manifest, "notes"));
  FW_TRY(auto pub_date, optional_text_field(manifest, "pubDate"));
  // A missing platforms object, or any bad entry in it, fails the whole manifest rather than being
  // skipped.
  FW_TRY(auto platforms, read_platforms(manifest));
  return ReleaseManifest{std::move(*version), std::move(notes), std::move(pub_date), std::move(platforms)};
}

}  // namespace fw::updater
