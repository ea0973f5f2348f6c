// Input reader: a descriptor read to its end in chunks, for the commands that push a
// share client's output through the front end.
//
// ReadToEnd reads into the caller's buffer, hands every chunk to onBytes, and retries a
// read that a signal interrupted; before each read it asks goOn, so that a command stops
// at a refusal or a deferred stop signal. The end of the input and a failed read are told
// apart here alone.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace unclist {

enum class ReadEnd { EndOfInput, Stopped, Failed };  // Failed: errno says why

template <typename OnBytes, typename GoOn>
ReadEnd ReadToEnd(int fd, char* buffer, std::size_t size, OnBytes&& onBytes, GoOn&& goOn) {
  for (;;) {
    if (!goOn()) {
      return ReadEnd::Stopped;
    }
    const ssize_t got = ::read(fd, buffer, size);
    if (got == 0) {
      return ReadEnd::EndOfInput;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return ReadEnd::Failed;
    }
    onBytes(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

}  // namespace unclist
