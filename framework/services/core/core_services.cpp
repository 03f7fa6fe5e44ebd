/*
 * Builds the framework's own services and hands them to a fresh Builder. make_all creates each
 * service through its factory, and default_builder passes them to add_service in the order
 * make_all lists them.
 */
#include "framework/services/core/core_services.hpp"

#include "framework/services/builder.hpp"

namespace fw::core_services {

std::unique_ptr<Service> make_app_service();
std::unique_ptr<Service> make_event_service();
std::unique_ptr<Service> make_window_service();
std::unique_ptr<Service> make_webview_service();
std::unique_ptr<Service> make_path_service();
std::unique_ptr<Service> make_resources_service();
std::unique_ptr<Service> make_image_service();
std::unique_ptr<Service> make_menu_service();


// The builder receives the services in this order, path first and menu last, so reordering these
// lines changes the registration order that the header promises.
std::vector<std::unique_ptr<Service>> make_all() {
  std::vector<std::unique_ptr<Service>> all;
  all.push_back(make_path_service());
  all.push_back(make_event_service());
  all.push_back(make_window_service());
  all.push_back(make_webview_service());
  all.push_back(make_app_service());
  all.push_back(make_resources_service());
  all.push_back(make_image_service());
  all.push_back(make_menu_service());
  return all;
}

}  // namespace fw::core_services

namespace fw {

Builder default_builder() {
  Builder b;
  // Each unique_ptr is moved out of the temporary vector, which is left holding null pointers and
  // is then discarded.
  for (auto& s : core_services::make_all()) b.add_service(std::move(s));
  return b;
}

}  // namespace fw
