// Stands in for the window layer in the native fuzzing build: the POP3
// client's waits ask the application whether to end.
#pragma once

#include "sys/Classes.h"

class TApplication : public TComponent {
 public:
  TApplication() : TComponent(nullptr) {}
  bool Terminated() const { return false; }
  void ProcessMessages() {}
};

extern TApplication* Application;

// The scripted peer has always answered: no wait ever has to pass.
enum class TWaitEnd { Signalled, TimedOut, Failed };
template <class F>
TWaitEnd WaitHandlingMessages(HANDLE, const F&) {
  return TWaitEnd::Signalled;
}
