// Start-up: settings and application state, the two environment variables, the hand-over to
// an instance already running, then the loopback server until Ctrl+C.
//
// One instance serves each data folder: the instance lock file there is locked by the serving
// process for its whole life and holds its address, so a second start hands over to it
// whatever its port and whether or not the browser is on. A file nobody holds is left over from
// an instance that ended and is taken over.
#include <signal.h>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include "desktop/platform.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/file_locks.h"
#include "reports/review_registry.h"
#include "review/vault_recovery.h"
#include "web/app.h"
#include "web/http_server.h"
#include "web/router.h"

namespace quillmere {
namespace {
constexpr const char* INSTANCE_LOCK_FILE = "instance.lock";
// How long a second start waits for a starting instance to say its address.
constexpr std::chrono::seconds ADDRESS_WAIT{30};

std::string local_url(int port) {
  return "http://" + std::string(LOCAL_HOST) + ":" + std::to_string(port);
}

// The port of QUILLMERE_PORT (DEFAULT_PORT when unset); nullopt when it is no usable port.
std::optional<int> port_from_environment() {
  const char* text = std::getenv("QUILLMERE_PORT");
  if (!text) return DEFAULT_PORT;
  std::string value(text);
  const auto first = value.find_first_not_of(" \t\r\n");
  const auto last = value.find_last_not_of(" \t\r\n");
  value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
  if (value.starts_with('+')) value.erase(0, 1);
  int port = -1;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, port);
  if (value.empty() || error != std::errc() || stop != end || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// True when something accepts TCP connections on 127.0.0.1:port within 0.35 seconds.
bool is_local_server_available(int port) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  bool connected = false;
  socket.async_connect({asio::ip::make_address_v4(LOCAL_HOST), static_cast<unsigned short>(port)},
                       [&](const boost::system::error_code& error) { connected = !error; });
  io.run_for(std::chrono::milliseconds(350));
  return connected;
}

// Brings the records of every known review folder in line with its vault, after a run that a
// crash cut short: the folders of the scans loaded at start-up and every registered folder that
// is still there. A folder that cannot be mended is said so and left to its next action.
void recover_known_review_folders(const App& app) {
  std::vector<std::string> folders = app.scans.review_folders();
  for (const RegisteredReviewFolder& registered :
       registered_review_folders(review_registry_path(settings().data_folder))) {
    std::error_code error;
    if (std::filesystem::is_directory(registered.review_folder, error)) {
      folders.push_back(registered.review_folder);
    }
  }
  std::set<std::string> visited;
  for (const std::string& review_folder : folders) {
    if (!visited.insert(normalize_path_text(review_folder)).second) continue;
    try {
      const RecoveryOutcome outcome = recover_review_folder(review_folder);
      if (outcome.total() > 0) {
        std::cout << "Recorded in " << review_folder << " what an interrupted run had done: "
                  << outcome.moves_recorded << " moved, " << outcome.restores_recorded
                  << " restored, " << outcome.purges_recorded << " purged." << std::endl;
      }
    } catch (const std::exception& e) {
      std::cerr << "Could not check the records of " << review_folder << ". " << e.what()
                << std::endl;
    }
  }
}

// The running instance's address as its lock file holds it; nullopt until it has said it all.
std::optional<std::string> address_in(const std::string& lock_file) {
  std::ifstream file(lock_file, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string content = text.str();
  if (content.empty() || content.back() != '\n') return std::nullopt;
  return content.substr(0, content.size() - 1);
}

// Takes the instance lock of the data folder, or finds the address of the instance that holds
// it, waiting while that one is still starting. nullopt when the lock cannot be had at all
// (said on standard error): this instance then serves unguarded.
std::optional<std::variant<FileLock, std::string>> take_instance_lock() {
  const std::string lock_file = join_path(settings().data_folder, INSTANCE_LOCK_FILE);
  std::error_code error;
  std::filesystem::create_directories(settings().data_folder, error);
  const auto deadline = std::chrono::steady_clock::now() + ADDRESS_WAIT;
  for (;;) {
    FileLock lock(lock_file, false);
    if (lock.held()) {
      lock.replace_content("");  // a former instance's address is no longer served
      return lock;
    }
    if (lock.state() != FileLock::State::busy) {
      std::cerr << "Quillmere cannot tell whether it already runs for this user: "
                << (lock.state() == FileLock::State::unsupported
                        ? "the volume of " + lock_file + " keeps no file locks"
                        : os_error_text(lock.error_number(), lock_file))
                << "." << std::endl;
      return std::nullopt;
    }
    if (std::optional<std::string> address = address_in(lock_file)) return *address;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::cerr << "Another Quillmere is starting for this user but has not said its address."
                << std::endl;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Serves until Ctrl+C. Returns the exit status.
int run_local_app(App& app, int port, bool open_browser, FileLock* instance_lock) {
  std::optional<HttpServer> server;
  try {
    server.emplace(port, [&app](Request& request) { return route_request(request, app); });
  } catch (const Error& e) {
    std::cerr << "Quillmere could not start. " << e.what() << std::endl;
    return 1;
  }
  server->stop_on_signal(SIGINT);
  // Only the instance that serves mends the records: a hand-over must not touch the folders
  // of the instance it hands over to.
  recover_known_review_folders(app);
  const std::string url = local_url(server->port());
  if (instance_lock) instance_lock->replace_content(url + "\n");  // unsaid, no hand-over finds it
  std::cout << "Quillmere is running at " << url << "\n"
            << "Bound to 127.0.0.1 only. Press Ctrl+C to stop." << std::endl;
  if (open_browser) open_url(url);  // a browser that does not open changes nothing here
  try {
    server->serve();
  } catch (const Error& e) {
    std::cerr << "Quillmere stopped serving. " << e.what() << std::endl;
    return 1;
  }
  std::cout << "\nQuillmere stopped." << std::endl;
  return 0;
}

int run() {
  ::signal(SIGPIPE, SIG_IGN);  // a peer that went away is an error code, not the process's end
  settings();
  // Lives until the process ends: request threads still running at the stop keep using it.
  App& app = *new App();
  app.scans.load_existing(settings().home, 25);
  // The template renderer for the template folder is built here.

  const std::optional<int> port = port_from_environment();
  if (!port) {
    std::cerr << "QUILLMERE_PORT must be a whole number from 0 to 65535, not '"
              << std::getenv("QUILLMERE_PORT") << "'." << std::endl;
    return 2;
  }
  const char* no_browser = std::getenv("QUILLMERE_NO_BROWSER");
  const bool open_browser = !(no_browser && std::string(no_browser) == "1");
  if (open_browser && is_local_server_available(*port)) {
    open_url(local_url(*port) + "/scan");
    return 0;
  }
  std::optional<std::variant<FileLock, std::string>> instance = take_instance_lock();
  if (instance && std::holds_alternative<std::string>(*instance)) {
    const std::string& running = std::get<std::string>(*instance);
    std::cout << "Quillmere is already running at " << running << std::endl;
    if (open_browser) open_url(running + "/scan");
    return 0;
  }
  FileLock* instance_lock = instance ? &std::get<FileLock>(*instance) : nullptr;
  const int status = run_local_app(app, *port, open_browser, instance_lock);
  // Scans already started are not given up: the running one and every queued one finish first.
  app.jobs.stop();
  // Figures worked out ahead for the pages are no longer wanted: given up at their next step.
  app.accounts.stop();
  return status;
}
}  // namespace
}  // namespace quillmere

int main() {
  const int status = quillmere::run();
  std::cout.flush();
  std::fflush(nullptr);
  // Request threads may still be running (a synchronous scan, a slow client). Ending without
  // static destructors keeps them from touching state that is being torn down.
  std::_Exit(status);
}
