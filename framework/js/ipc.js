(function(){var key="__SELVARIN_IPC_KEY__";})();
