#pragma once
// The per-run key: pages get it only through the bridge script, so a message that carries it came
// through the bridge.
#include <string>

namespace fw::ipc {

// 128 bits from the OS random source, as 32 hex digits; made once per run.
std::string make_run_key();

}  // namespace fw::ipc
