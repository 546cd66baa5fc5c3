// SPDX-License-Identifier: MIT
#include "run/argument.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) { return Form1Load(ArgumentText(argc, argv)); }
