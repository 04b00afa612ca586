// SPDX-License-Identifier: GPL-3.0-or-later
// Prints a fresh xdg-activation token of the compositor at WAYLAND_DISPLAY, as a desktop's
// launcher gets one for a program it starts (XDG_ACTIVATION_TOKEN). Exit status 1 when the
// compositor offers no xdg-activation or says nothing within 5 s.

#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client-protocol.h"

namespace {

xdg_activation_v1* activation = nullptr;
std::string token;
bool done = false;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    activation = static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
  }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{Global, GlobalRemove};

void Done(void*, xdg_activation_token_v1*, const char* value) {
  token = value;
  done = true;
}
const xdg_activation_token_v1_listener kToken{Done};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "activation_token: no Wayland compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (activation == nullptr) {
    std::fprintf(stderr, "activation_token: the compositor has no xdg_activation_v1\n");
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 1;
  }
  xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
  xdg_activation_token_v1_add_listener(request, &kToken, nullptr);
  xdg_activation_token_v1_commit(request);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    wl_display_flush(display);
    pollfd wait{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&wait, 1, 100) > 0 && wl_display_dispatch(display) < 0) break;
  }
  if (done) std::printf("%s\n", token.c_str());
  else std::fprintf(stderr, "activation_token: no token came\n");
  xdg_activation_token_v1_destroy(request);
  xdg_activation_v1_destroy(activation);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return done ? 0 : 1;
}
