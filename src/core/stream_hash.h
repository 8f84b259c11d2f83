#pragma once
// A hash of bytes written in pieces (a label file as its writer streams it out), equal to
// FileStamp::ofBytes's hash of them all.
#include <QtGlobal>

#include <cstdint>
#include <string_view>

namespace markora {

class StreamHash
{
public:
    StreamHash();
    ~StreamHash();
    StreamHash(const StreamHash&) = delete;
    StreamHash& operator=(const StreamHash&) = delete;

    void add(std::string_view bytes);
    std::uint64_t value() const;
    qint64 size() const { return _size; }

private:
    struct State;
    State* _state;
    qint64 _size = 0;
};

} // namespace markora
