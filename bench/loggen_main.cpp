// pelto-loggen FILE [BYTES [MESSAGES [BOARDS [BIG_BOARD [MEMBERS [SEED]]]]]]
// Writes one generated log and prints what it holds.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "log_generator.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [BYTES [MESSAGES [BOARDS [BIG_BOARD [MEMBERS [SEED]]]]]]\n", argv[0]);
    return 2;
  }
  bench::LogSpec shape;
  if (argc > 2) shape.targetBytes = std::atoll(argv[2]);
  if (argc > 3) shape.messages = std::atoi(argv[3]);
  if (argc > 4) shape.boards = std::atoi(argv[4]);
  if (argc > 5) shape.bigBoardMessages = std::atoi(argv[5]);
  if (argc > 6) shape.members = std::atoi(argv[6]);
  if (argc > 7) shape.seed = std::strtoull(argv[7], nullptr, 10);
  try {
    bench::LogInfo info = bench::GenerateLog(argv[1], shape);
    std::printf("%lld bytes, %lld lines, %d messages (%d mails, %d replies), %d boards, %d senders\n",
                static_cast<long long>(info.bytes), static_cast<long long>(info.lines), info.messages, info.mails,
                info.replies, info.boards, info.senders);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
