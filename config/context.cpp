/*
 * Assembles the application context from compiled-in values: settings, package details, the
 * permission catalog, the access table of granted commands, the default icon and the embedded page
 * scripts. build_context moves the catalog and the access table into one access checker, then
 * moves every piece into the returned AppContext.
 */
#include "config/context.hpp"

#include "embedded/js_core.hpp"
#include "embedded/js_deep_link.hpp"
#include "embedded/js_dialog.hpp"
#include "embedded/js_global_shortcut.hpp"
#include "embedded/js_notification.hpp"
#include "embedded/js_opener.hpp"
#include "embedded/js_process.hpp"
#include "embedded/js_shell.hpp"
#include "embedded/js_updater.hpp"
#include "framework/base/panic.hpp"

namespace config {
namespace {
// One text serves as both the package's authors and its description.
constexpr std::string_view kPackageText = "Selvarin";
constexpr std::string_view kBuildName = "app";
}  // namespace

// The version comes from parsing a literal, unwrapped through expect_ok.
fw::PackageDetails package_details() {
  return fw::PackageDetails{
      .package_name = "selvarin",
      .package_version = fw::expect_ok(fw::SemVer::parse("0.3.1")),
      .package_authors = kPackageText,
      .package_description = kPackageText,
      .build_name = kBuildName,
  };
}

// Nine embedded scripts, the core script first, then one per service in name order.
fw::PageScriptList page_scripts() {
  return {js_core_view(),         js_deep_link_view(), js_dialog_view(),  js_global_shortcut_view(),
          js_notification_view(), js_opener_view(),    js_process_view(), js_shell_view(),
          js_updater_view()};
}

fw::AppContext build_context() {
  fw::AppSettings settings = app_settings();
  // The asset table starts empty.
  auto assets = std::make_unique<fw::AssetTable>();
  fw::PackageDetails package = package_details();
  fw::acl::PermissionCatalog catalog = permission_catalog();
  fw::acl::AccessTable table = access_table(granted_commands());
  // The catalog and the table are moved into the checker and not used again here.
  auto checker = std::make_unique<fw::acl::AccessChecker>(std::move(catalog), std::move(table));
  return fw::AppContext{
      .settings = std::move(settings),
      .package = std::move(package),
      .application_icon = std::nullopt,
      .default_icon = default_icon(),
      .access_checker = std::move(checker),
      .asset_table = std::move(assets),
      .page_scripts = page_scripts(),
  };
}

}  // namespace config
