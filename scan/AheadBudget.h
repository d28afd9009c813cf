#pragma once
// How much a walk holds ahead of itself: listings read (or being read)
// for folders it has not reached yet, and the memory they take. Each is
// held as a token that gives back what it holds when it goes, however it
// goes (entered, dropped, unwound by an exception), so no count can drift.
// The walk's thread only.

#include <cstddef>
#include <utility>

namespace dravell {

class AheadBudget {
 public:
  class Token {
   public:
    Token() = default;
    Token(Token&& other) noexcept { *this = std::move(other); }
    Token& operator=(Token&& other) noexcept {
      if (this != &other) {
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
      }
      return *this;
    }
    ~Token() { Release(); }
    // What its listing turned out to take.
    void Hold(size_t bytes) {
      if (!budget_) return;
      budget_->bytes_ += bytes;
      bytes_ += bytes;
    }

   private:
    friend class AheadBudget;
    explicit Token(AheadBudget& budget) : budget_(&budget) { ++budget.count_; }
    void Release() {
      if (!budget_) return;
      --budget_->count_;
      budget_->bytes_ -= bytes_;
      budget_ = nullptr;
      bytes_ = 0;
    }
    AheadBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

  void SetMost(size_t listings, size_t bytes) {
    mostListings_ = listings;
    mostBytes_ = bytes;
  }
  bool Room() const { return count_ < mostListings_ && bytes_ < mostBytes_; }
  Token Take() { return Token(*this); }

 private:
  size_t count_ = 0;
  size_t bytes_ = 0;
  size_t mostListings_ = 0;
  size_t mostBytes_ = 0;
};

}  // namespace dravell
