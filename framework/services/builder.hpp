#pragma once
#include "framework/app/app.hpp"

namespace fw {

// A builder with the framework's defaults: its own core services (app, event, image, menu, path,
// resources, webview, window) registered first.
Builder default_builder();

}  // namespace fw
