// A sequence kept by index whose elements never move once made, as in a
// deque, but grown a chunk of many elements at a time: the run keeps one
// element per directory in several places, and a deque of large elements
// allocates a block for every few of them.
#ifndef KOLVAXEN_STABLE_VECTOR_H_
#define KOLVAXEN_STABLE_VECTOR_H_

#include <cstddef>
#include <memory>
#include <vector>

namespace kolvaxen {

template <typename T, std::size_t kChunk = 256>
class StableVector {
 public:
  T& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const T& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The next element, default-constructed.
  T& emplace_back() {
    if (size_ % kChunk == 0) chunks_.push_back(std::make_unique<T[]>(kChunk));
    return (*this)[size_++];
  }
  // In index order.
  template <typename Vector, typename Element>
  class Iterator {
   public:
    Iterator(Vector* vector, std::size_t i) : vector_(vector), i_(i) {}
    Element& operator*() const { return (*vector_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return i_ != other.i_; }

   private:
    Vector* vector_;
    std::size_t i_;
  };
  Iterator<StableVector, T> begin() { return {this, 0}; }
  Iterator<StableVector, T> end() { return {this, size_}; }
  Iterator<const StableVector, const T> begin() const { return {this, 0}; }
  Iterator<const StableVector, const T> end() const { return {this, size_}; }

  // Grows to `size` elements; never shrinks.
  void resize(std::size_t size) {
    while (size_ < size) emplace_back();
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_STABLE_VECTOR_H_
