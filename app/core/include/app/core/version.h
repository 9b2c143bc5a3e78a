#pragma once

// The program's version number: six digits, 305100 stands for 3.0.5.1.0.0.
// Records stamp it as the writer's version and gate later fields on it.
namespace orlane {
constexpr int kProgramVersion = 305100;
constexpr const char* kProgramVersionText = "3.0.5.1";
}  // namespace orlane
