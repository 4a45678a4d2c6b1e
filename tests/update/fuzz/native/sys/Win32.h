// Stands in for the Windows headers in the native fuzzing build: the readers
// use nothing of them, the stream header only names a handle type.
#pragma once

using HANDLE = void*;
