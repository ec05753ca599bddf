// The launch cases of the platform test program (launch_cases.cpp).
#pragma once

// True when the program was started as a stand-in (--mark NAME): it has
// left the file NAME and should end.
bool LeaveMark(int argc, char** argv);
// Runs the cases in a folder of workDir; the number of failures.
int RunLaunchCases(const char* workDir);
