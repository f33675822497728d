#pragma once

#include <string>

// The system's connected state, as the program asks for it.

// True when a network interface other than loopback is up and running.
bool HasInternetConnection();

// True when a point-to-point (ppp) interface is up: the dial-up connection.
bool hasDialUpConnection();

// The manual update check's test: the system reports a connection and the
// page answers an HTTP GET at all (any status). Blocking, at most about 5 s;
// call it from a worker.
bool pageAnswers(const std::string& url);
