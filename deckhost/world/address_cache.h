// Lookups remembered by the address of the name they were made with. The
// gauge scripts name their variables from the same compiled strings frame
// after frame, so a lookup made again from one address is confirmed by one
// comparison of the name instead of a search of the owner's map.
//
// Entries point into the owner's map (a node pointer or an iterator: a map's
// nodes never move), so a copy of the owner starts with an empty cache rather
// than one pointing into the original.
#pragma once

#include <unordered_map>

namespace deckhost {

template <typename Place>
class AddressCache {
  public:
    AddressCache() = default;
    AddressCache(const AddressCache&) {}
    AddressCache& operator=(const AddressCache&) {
        places_.clear();
        return *this;
    }

    // The place last stored for `address`, or null. The caller confirms that
    // it is the one it looks for: the address may have held another name.
    const Place* find(const void* address) const {
        auto found = places_.find(address);
        return found == places_.end() ? nullptr : &found->second;
    }
    void store(const void* address, Place place) { places_[address] = place; }

  private:
    std::unordered_map<const void*, Place> places_;
};

}  // namespace deckhost
