// Guarded<T>: a value behind a mutex that remembers when a holder unwound by an exception.
//
// The launcher treats a fatal error while a status lock is held as leaving the state unusable
// ("abandoned"): every later lock attempt is refused, so callers answer with their fixed
// "... unavailable" text instead of reading half-updated state.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tarnwhistle {

template <class T>
class Guarded {
 public:
  // Access to the value while the lock is held. Unwinding through a live Access poisons the
  // Guarded for good.
  class Access {
   public:
    Access(Access&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    Access& operator=(Access&&) = delete;
    ~Access() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_ = true;
      }
    }

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    Access(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Locks and gives access; nothing when the value was abandoned by an earlier holder.
  [[nodiscard]] std::optional<Access> lock() {
    return admit(std::unique_lock<std::mutex>(mutex_));
  }

  // Like lock(), but gives up at once when another thread holds the lock. Nothing when the
  // lock is busy or the value is abandoned.
  [[nodiscard]] std::optional<Access> try_lock() {
    std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
    if (!held.owns_lock()) {
      return std::nullopt;
    }
    return admit(std::move(held));
  }

  // Marks the value abandoned, as a holder's fatal error would.
  void poison() {
    std::lock_guard<std::mutex> guard(mutex_);
    poisoned_ = true;
  }

 private:
  std::optional<Access> admit(std::unique_lock<std::mutex> held) {
    if (poisoned_) {
      return std::nullopt;
    }
    return std::optional<Access>(Access(this, std::move(held)));
  }

  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace tarnwhistle
