// SPDX-License-Identifier: MIT
// The platform layer of the peer's outputs (peer/output.h): the thread that
// may wait on an output, and the write it waits in.
#ifndef QUILLVANE_PEER_OUTPUT_WRITER_H_
#define QUILLVANE_PEER_OUTPUT_WRITER_H_

#include <functional>
#include <string_view>

// Runs `run` on a thread of its own, which is never joined: at the
// program's end it may still wait on a reader that never comes.
void StartWriterThread(std::function<void()> run);

// Writes all of `bytes` to the C library's descriptor `fd`, waiting as long
// as it takes; false when the output refuses them.
bool WriteWhole(int fd, std::string_view bytes);

#endif  // QUILLVANE_PEER_OUTPUT_WRITER_H_
