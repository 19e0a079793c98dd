// The Linux bridge's start: its module (ATK, atk-bridge, GLib and the libraries they bring) is
// opened only when assistive technology is wanted, so that a start without it maps none of
// them. The module is looked for beside the executable (a build folder) and where the package
// installs it relative to the executable, both found through /proc/self/exe: never through the
// environment or the working directory. A module that cannot be opened means no bridge.

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>

#include "ui/accessibility_bridge.h"
#include "ui/atk_module.h"

namespace ui {
namespace {

struct AtkModule {
  AtkModuleStart start = nullptr;
  AtkModuleSnapshotReady snapshot_ready = nullptr;
};

std::string executable_dir() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Null when no candidate opens or one lacks an entry point; never closed once open.
std::optional<AtkModule> open_module() {
  const std::string dir = executable_dir();
  if (dir.empty() || dir.front() != '/') return std::nullopt;
  for (const std::string& path : atk_module_candidates(dir)) {
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) continue;
    AtkModule module{
        reinterpret_cast<AtkModuleStart>(::dlsym(library, ATK_MODULE_START)),
        reinterpret_cast<AtkModuleSnapshotReady>(::dlsym(library, ATK_MODULE_SNAPSHOT_READY))};
    if (module.start != nullptr && module.snapshot_ready != nullptr) return module;
    ::dlclose(library);
  }
  (void)::dlerror();  // nothing is printed: the window runs without assistive technology
  return std::nullopt;
}

std::optional<AccessibleSnapshot> take_snapshot(AccessibilityExchange& exchange) {
  return exchange.take_snapshot();
}
void push_action(AccessibilityExchange& exchange, AccessAction action) {
  exchange.push_action(std::move(action));
}

}  // namespace

std::vector<std::string> atk_module_candidates(const std::string& executable_dir) {
  return {executable_dir + "/" + ATK_MODULE_FILE,
          executable_dir + "/" + QUILLMERE_ATK_MODULE_FROM_BINDIR + "/" + ATK_MODULE_FILE};
}

std::shared_ptr<AccessibilityExchange> start_accessibility_bridge(std::string_view app_name,
                                                                  std::function<void()> wake_gui) {
  if (!accessibility_wanted(std::getenv("NO_AT_BRIDGE"), std::getenv("DBUS_SESSION_BUS_ADDRESS")))
    return nullptr;
  static const std::optional<AtkModule> module = open_module();
  if (!module) return nullptr;
  auto exchange =
      std::make_shared<AccessibilityExchange>(module->snapshot_ready, std::move(wake_gui));
  // The module's thread holds the exchange for the rest of the process.
  auto* kept = new std::shared_ptr<AccessibilityExchange>(exchange);
  const AtkModuleHost host{kept->get(), take_snapshot, push_action};
  if (!module->start(&host, std::string(app_name).c_str())) {
    delete kept;
    return nullptr;
  }
  return exchange;
}

}  // namespace ui
