// A stored list of shared records (the finished levels, the unlocked categories) with a
// membership table kept in step with it. The list is the truth, in its order, repeats
// included; the table counts each record by identity, so "is it in the list" costs one
// lookup however long the list grows. Elements are read-only: every change goes through
// the members below, which keep the table true.
#pragma once
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

template <class T>
class IdentityList {
 public:
  using Ptr = std::shared_ptr<T>;
  using const_iterator = typename std::vector<Ptr>::const_iterator;

  IdentityList() = default;
  IdentityList(std::initializer_list<Ptr> items) { assign(std::vector<Ptr>(items)); }
  IdentityList& operator=(std::vector<Ptr> items) {
    assign(std::move(items));
    return *this;
  }
  IdentityList& operator=(std::initializer_list<Ptr> items) { return *this = std::vector<Ptr>(items); }

  // True when this very record (not a look-alike with the same id) is in the list.
  bool Contains(const Ptr& entry) const { return counts_.count(entry.get()) != 0; }

  void push_back(Ptr entry) {
    ++counts_[entry.get()];
    items_.push_back(std::move(entry));
  }
  // Takes every entry that is this record out; the number taken.
  size_t Remove(const Ptr& entry) {
    size_t taken = std::erase(items_, entry);
    counts_.erase(entry.get());
    return taken;
  }
  void clear() {
    items_.clear();
    counts_.clear();
  }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const Ptr& operator[](size_t i) const { return items_[i]; }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const std::vector<Ptr>& items() const { return items_; }

 private:
  void assign(std::vector<Ptr> items) {
    items_ = std::move(items);
    counts_.clear();
    for (const Ptr& entry : items_) ++counts_[entry.get()];
  }

  std::vector<Ptr> items_;
  std::unordered_map<const T*, size_t> counts_;
};
