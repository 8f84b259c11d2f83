/*
 * Feeds byte pieces into one streaming XXH3 state, so the 64-bit hash depends on the bytes and
 * their order, not on where they were cut.
 */
#include "core/stream_hash.h"

#include <xxhash.h>

#include <new>

namespace markora {

struct StreamHash::State
{
    XXH3_state_t* xxh = XXH3_createState();
};

StreamHash::StreamHash()
    : _state(new State)
{
    if (!_state->xxh) {
        // The destructor does not run when a constructor throws.
        delete _state;
        throw std::bad_alloc();
    }
    XXH3_64bits_reset(_state->xxh);
}

StreamHash::~StreamHash()
{
    XXH3_freeState(_state->xxh);
    delete _state;
}

void StreamHash::add(std::string_view bytes)
{
    XXH3_64bits_update(_state->xxh, bytes.data(), bytes.size());
    _size += qint64(bytes.size());
}

std::uint64_t StreamHash::value() const
{
    return XXH3_64bits_digest(_state->xxh);
}

} // namespace markora
