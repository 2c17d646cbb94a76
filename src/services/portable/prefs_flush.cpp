// The flushing wrapper around a preferences store.
#include "services/portable/prefs_flush.h"

namespace platform {

namespace {

// Hands reads and writes to the inner store and calls flush_ after writes, unless a transaction is
// still open. depth_ counts the open Transaction calls, so writes and transactions nested in
// another leave the flush to the outermost.
class FlushingPrefs final : public Prefs {
 public:
  FlushingPrefs(std::unique_ptr<Prefs> inner, std::function<void()> flush)
      : inner_(std::move(inner)), flush_(std::move(flush)) {}

  std::optional<PrefValue> Get(const std::string& key) const override { return inner_->Get(key); }
  std::map<std::string, PrefValue> All() const override { return inner_->All(); }
  void SetInt(const std::string& key, int value) override {
    inner_->SetInt(key, value);
    Committed();
  }
  void SetString(const std::string& key, const std::string& value) override {
    inner_->SetString(key, value);
    Committed();
  }
  void DeleteKey(const std::string& key) override {
    inner_->DeleteKey(key);
    Committed();
  }
  bool Transaction(const std::function<void()>& writes) override {
    // The destructor lowers the count even when `writes` throws; otherwise depth_ would stay above
    // zero and stop later flushes.
    struct Depth {
      int& d;
      explicit Depth(int& depth) : d(depth) { ++d; }
      ~Depth() { --d; }
    };
    bool ok;
    {
      Depth inside(depth_);
      ok = inner_->Transaction(writes);
    }
    // Must follow the inner block, where the count drops back: one level gives 0 and flushes, a
    // nested call still sees 1.
    Committed();
    return ok;
  }

 private:
  void Committed() {
    if (depth_ == 0 && flush_) flush_();
  }

  std::unique_ptr<Prefs> inner_;
  std::function<void()> flush_;
  int depth_ = 0;
};

}  // namespace

std::unique_ptr<Prefs> FlushAfterEveryCommit(std::unique_ptr<Prefs> inner, std::function<void()> flush) {
  return std::make_unique<FlushingPrefs>(std::move(inner), std::move(flush));
}

}  // namespace platform
