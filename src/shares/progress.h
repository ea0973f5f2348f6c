// unclist-shares' progress on a terminal: a head line (how many shares of the run are
// done, and its time so far) and a line for each running share (its root, the files
// listed so far and their sizes added, files a second, its time, and "stalled" once its
// client has printed nothing for StalledSeconds), at the foot of standard error.
//
// Each drawing is one write(2) that takes the last one off (cursor up, erase line, for
// each of its rows) and draws the new one, so the progress is never off the screen
// between two drawings. While it is drawn, the kit's messages are written through it
// (SetMessageWriter, command.h): each one in such a write, between the erasing and the
// drawing, so that it stays on the screen above the progress. Lines are cut to the
// terminal's width, asked again after a SIGWINCH; no more shares are drawn than the
// terminal has rows for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string_view>

namespace unclist {

inline constexpr long StalledSeconds = 10;

// A running share, as its line shows it.
struct ShareProgress {
  std::string_view Root;
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;   // the files' sizes, added
  std::uint64_t Listed = 0;  // bytes of the client's output read: it is silent while they stay
  timespec Started{};        // CLOCK_MONOTONIC
};

// Draws the progress on standard error, which must be a terminal: done of total shares
// ended, running those running. The first drawing starts it: the run's time is counted
// from there, Message writes through it and SIGWINCH is watched.
void ShowProgress(std::size_t done, std::size_t total, std::span<const ShareProgress> running);

// Takes the progress off the terminal, and Message writes by itself again; nothing when
// none is drawn.
void EndProgress() noexcept;

}  // namespace unclist
