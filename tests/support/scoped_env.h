// Sets (or, with nullptr, removes) one environment variable for a test's scope and restores it
// afterwards.
#pragma once
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quillmere {
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    set(value);
  }
  ~ScopedEnv() { set(previous_ ? previous_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const char* value) {
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> previous_;
};

// The local time zone for a test's scope, e.g. ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3").
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : tz_("TZ", zone) { tzset(); }

 private:
  struct Reload {  // destroyed after tz_ has put TZ back, so the old zone is read again
    ~Reload() { tzset(); }
  };
  Reload reload_;
  ScopedEnv tz_;
};
}  // namespace quillmere
