#pragma once
// A file that another process loads by its folder's path (every file in that folder): the folder
// must hold exactly what this run wrote and nothing else, and no other account may be able to
// change it, rename any folder on its path or slip a link into it.
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/result.hpp"

namespace fw {

struct SoleFile {
  std::string group;    // the folder under a base that holds one folder per version
  std::string version;  // this version's folder, which holds the file alone
  std::string name;
  std::string_view bytes;
};

struct PlacedSoleFile {
  std::string folder;  // <base>/<group>/<version>, through no link
  // Why each base before the one used could not hold the file, one text each.
  std::vector<std::string> passed_over;
};

// Puts the file into the first of `bases` (absolute folders, created when missing) that can hold it
// safely: every folder from the root down to the base belongs to this user or the system and lets no
// other account rename what it holds; the group and version folders belong to this user alone.
// Whatever else lies in the version folder goes, and so do the group's other versions.
Result<PlacedSoleFile> place_sole_file(const std::vector<std::string>& bases, const SoleFile& file);

}  // namespace fw
