/*
 * Makes the run's secret and checks it, with the view's address, before a message reaches the
 * dispatcher. Only the first two line feeds divide the message, so later ones stay in the
 * arguments.
 */
#include "bridge/call.h"

#include <sys/random.h>

#include <cstring>

#include "bridge/carrier.h"

namespace qv::host {

namespace {

// Compares without stopping at the first difference, so that timing tells
// nothing about how much of a guess was right.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string newSecret() {
  unsigned char random[24];
  std::size_t have = 0;
  while (have < sizeof random) {
    // May give fewer bytes than asked for, or fail when interrupted, so the loop continues from
    // `have` until all 24 are filled.
    const ssize_t n = ::getrandom(random + have, sizeof random - have, 0);
    if (n > 0) have += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char c : random) {
    secret += kHex[c >> 4];
    secret += kHex[c & 15];
  }
  return secret;
}

Reply answerCall(std::string_view secret, const char* viewUri, std::string_view message, Platform& platform,
                 const RawTransfer& raw) {
  const auto first = message.find('\n');
  // An empty secret is refused first, since a message starting with a line feed would match it.
  if (secret.empty() || first == std::string_view::npos || !sameSecret(message.substr(0, first), secret) ||
      !isOwnPage(viewUri))
    return {false, SharedText("call refused: not from the application's page")};
  message.remove_prefix(first + 1);
  const auto second = message.find('\n');
  const std::string_view command = message.substr(0, second);
  // Without a second line feed, the whole rest is the command and the arguments are empty.
  const std::string_view args = second == std::string_view::npos ? std::string_view{} : message.substr(second + 1);
  return dispatch(command, args, platform, raw);
}

}  // namespace qv::host
