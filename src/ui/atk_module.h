#pragma once
// What the program and its ATK module (loaded at run time, Linux) hand each other. The module
// links ATK, atk-bridge and GLib; the program does not, so that none of them is mapped unless
// assistive technology is wanted. The exchange stays the program's: the module reaches it
// only through the functions handed over here.

#include <optional>
#include <string>
#include <vector>

#include "ui/accessibility_exchange.h"

namespace ui {

struct AtkModuleHost {
  AccessibilityExchange* exchange;  // lives for the rest of the process
  std::optional<AccessibleSnapshot> (*take_snapshot)(AccessibilityExchange&);
  void (*push_action)(AccessibilityExchange&, AccessAction);
};

// The module's file, and its entry points (with the interface's version in their names, so that
// a module of another build fails to resolve rather than being called wrongly).
constexpr const char* ATK_MODULE_FILE = "quillmere-atk-bridge.so";
constexpr const char* ATK_MODULE_START = "quillmere_atk_bridge_start_1";
constexpr const char* ATK_MODULE_SNAPSHOT_READY = "quillmere_atk_bridge_snapshot_ready_1";

// Starts the bridge's thread with `host` (kept to the end of the process); false when no thread
// could be made.
using AtkModuleStart = bool (*)(const AtkModuleHost* host, const char* app_name);
// Announces, from any thread, that the exchange holds a new snapshot.
using AtkModuleSnapshotReady = void (*)();

// Where the program looks for the module, first to last, given its executable's directory:
// beside it, then where the package installs it relative to the executable's.
std::vector<std::string> atk_module_candidates(const std::string& executable_dir);

}  // namespace ui
