/*
 * Declares one factory per optional service, each building it behind the Service interface; only
 * the single-instance one takes an argument, a callback given the App, the other start's arguments
 * and its working directory.
 */
#pragma once
// The optional services an application can register, each in its own folder.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/service.hpp"

namespace fw {

using SecondInstanceCallback =
    std::function<void(App& app, const std::vector<std::string>& args, const std::string& cwd)>;

std::unique_ptr<Service> make_single_instance_service(SecondInstanceCallback on_second_instance);
std::unique_ptr<Service> make_deep_link_service();
std::unique_ptr<Service> make_global_shortcut_service();
std::unique_ptr<Service> make_notification_service();
std::unique_ptr<Service> make_opener_service();
std::unique_ptr<Service> make_updater_service();
std::unique_ptr<Service> make_dialog_service();
std::unique_ptr<Service> make_process_service();

}  // namespace fw
