// The global command API: window.selvarin with invoke, listen and emit, and the core services.
(function () {
  "use strict";
  var ipc = window.__selvarin_ipc;
  if (!ipc || window.selvarin) {
    return;
  }

  function invoke(command, args) {
    return ipc.invoke(command, args);
  }

  function camelCase(name) {
    return name.replace(/_([a-z])/g, function (match, letter) {
      return letter.toUpperCase();
    });
  }

  // One function per command, named in camel case: "set_title" becomes setTitle(args).
  function service(plugin, commands) {
    var api = {};
    commands.split(" ").forEach(function (command) {
      api[camelCase(command)] = function (args) {
        return invoke("plugin:" + plugin + "|" + command, args);
      };
    });
    return api;
  }

  function listen(event, handler) {
    var id = ipc.addHandler(event, handler);
    var stop = function () {
      ipc.removeHandler(id);
      return invoke("plugin:event|unlisten", {event: event, handler: id});
    };
    return invoke("plugin:event|listen", {event: event, handler: id}).then(function () {
      return stop;
    }, function (e) {
      ipc.removeHandler(id);
      throw e;
    });
  }

  function once(event, handler) {
    var heard = false;
    var stopping = listen(event, function (e) {
      if (heard) {
        return;
      }
      heard = true;
      stopping.then(function (stop) {
        stop();
      });
      handler(e);
    });
    return stopping;
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", {event: event, payload: payload});
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", {target: target, event: event, payload: payload});
  }

  var api = {
    invoke: invoke,
    listen: listen,
    once: once,
    emit: emit,
    emitTo: emitTo,
    app: service("app", "app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers " +
      "identifier name remove_data_store set_app_theme set_dock_visibility toolkit_version version"),
    event: {listen: listen, once: once, emit: emit, emitTo: emitTo},
    image: service("image", "from_bytes from_path new rgba size"),
    menu: service("menu", "append create_default get insert is_checked is_enabled items new popup prepend remove " +
      "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu " +
      "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"),
    path: service("path", "basename dirname extname is_absolute join normalize resolve resolve_directory"),
    resources: service("resources", "close"),
    tray: service("tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_menu " +
      "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"),
    webview: service("webview", "clear_all_browsing_data create_webview create_webview_window get_all_webviews " +
      "print reparent set_webview_auto_resize set_webview_background_color set_webview_focus " +
      "set_webview_position set_webview_size set_webview_zoom webview_close webview_hide webview_position " +
      "webview_show webview_size"),
    window: service("window", "available_monitors center close create current_monitor cursor_position destroy " +
      "get_all_windows hide inner_position inner_size internal_toggle_maximize is_always_on_top is_closable " +
      "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized " +
      "is_resizable is_visible maximize minimize monitor_from_point outer_position outer_size primary_monitor " +
      "request_user_attention scale_factor set_always_on_bottom set_always_on_top set_background_color " +
      "set_badge_count set_closable set_content_protected set_cursor_grab set_cursor_icon set_cursor_position " +
      "set_cursor_visible set_decorations set_effects set_enabled set_focus set_focusable set_fullscreen set_icon " +
      "set_ignore_cursor_events set_max_size set_maximizable set_min_size set_minimizable set_overlay_icon " +
      "set_position set_progress_bar set_resizable set_shadow set_simple_fullscreen set_size " +
      "set_size_constraints set_skip_taskbar set_theme set_title set_title_bar_style " +
      "set_visible_on_all_workspaces show start_dragging start_resize_dragging theme title toggle_maximize " +
      "unmaximize unminimize")
  };
  // Files dropped on the window: handler({payload: {paths: [...], position: {x, y}}}).
  api.window.onDragDrop = function (handler) {
    return listen("selvarin://drag-drop", handler);
  };
  // The service scripts that follow add themselves to this object.
  api.service = service;
  Object.defineProperty(window, "selvarin", {value: api, enumerable: true});
})();
