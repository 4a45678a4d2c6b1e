// Stands in for the window layer in the native fuzzing build: the POP3
// client is a component, and its waits ask the application whether to end.
#pragma once

class TComponent {
 public:
  explicit TComponent(TComponent*) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
};

class TApplication : public TComponent {
 public:
  TApplication() : TComponent(nullptr) {}
  bool Terminated() const { return false; }
  void ProcessMessages() {}
};

extern TApplication* Application;
