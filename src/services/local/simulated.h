// A local adapter seen through its two faces: the service the game calls and the simulator
// the driver and tests steer. Both point at one object, which `service` owns; MoveTo hands
// them to a context's pair of members together, so the two never tell of different objects.
#pragma once
#include <memory>

namespace platform {

template <class Service, class Simulator>
struct Simulated {
  std::unique_ptr<Service> service;
  Simulator* simulator = nullptr;

  void MoveTo(std::unique_ptr<Service>& serviceSlot, Simulator*& simulatorSlot) && {
    simulatorSlot = simulator;
    serviceSlot = std::move(service);
    simulator = nullptr;
  }
};

// Makes the adapter `Adapter` (which derives from both) and returns its two faces.
template <class Service, class Simulator, class Adapter, class... Args>
Simulated<Service, Simulator> MakeSimulated(Args&&... args) {
  auto adapter = std::make_unique<Adapter>(std::forward<Args>(args)...);
  Simulator* simulator = adapter.get();
  return {std::move(adapter), simulator};
}

}  // namespace platform
