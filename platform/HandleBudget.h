#pragma once
// How many handles (descriptors) a folder tree holds open, against the
// most it may. Each handle counted is held as a Token, which gives its
// place back when it goes, however it goes (closed, let go, unwound by an
// error), so no count can drift. Any thread: the count is atomic, and
// taking a spare place is one compare-and-swap.

#include <atomic>
#include <utility>

namespace dravell {

class HandleBudget {
 public:
  class Token {
   public:
    Token() = default;
    Token(Token&& other) noexcept : budget_(std::exchange(other.budget_, nullptr)) {}
    Token& operator=(Token&& other) noexcept {
      if (this != &other) {
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
      }
      return *this;
    }
    ~Token() { Release(); }
    explicit operator bool() const { return budget_ != nullptr; }
    void Release() {
      if (budget_) budget_->held_.fetch_sub(1, std::memory_order_relaxed);
      budget_ = nullptr;
    }

   private:
    friend class HandleBudget;
    explicit Token(HandleBudget& budget) : budget_(&budget) {}
    HandleBudget* budget_ = nullptr;
  };

  explicit HandleBudget(int most) : most_(most) {}
  HandleBudget(const HandleBudget&) = delete;
  HandleBudget& operator=(const HandleBudget&) = delete;

  int Held() const { return held_.load(std::memory_order_relaxed); }
  bool Full() const { return Held() >= most_; }
  // Counted whatever the count: the walk's own path needs its handles, and
  // makes room by letting others go before it takes one.
  Token Take() {
    held_.fetch_add(1, std::memory_order_relaxed);
    return Token(*this);
  }
  // A place to spare, as reads ahead take: only while half the budget at
  // most is held, so that the walk's own path keeps the rest. Empty when
  // there is none.
  Token TakeSpare() {
    int held = Held();
    do {
      if (held + 1 > most_ / 2) return {};
    } while (!held_.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
    return Token(*this);
  }

 private:
  const int most_;
  std::atomic<int> held_{0};
};

}  // namespace dravell
