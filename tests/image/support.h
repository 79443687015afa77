#pragma once
// Shared helpers of the imaging tests.
