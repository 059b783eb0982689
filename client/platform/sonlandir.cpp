/*
 * Ends the process at once with std::_Exit, or hands the exit code to an installed test hook
 * instead.
 */
#include "platform/sonlandir.h"

#include <cstdio>
#include <cstdlib>

namespace {
std::function<void(int)> &hook()
{
  static std::function<void(int)> h;
  return h;
}
} // namespace

void ProgramiSonlandir(int exitCode)
{
  if (hook()) {
    hook()(exitCode);
    return;
  }
  // std::_Exit skips stream flushing and atexit handlers, so every C stream is flushed first.
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

void SetSonlandirHook(std::function<void(int)> h)
{
  hook() = std::move(h);
}
