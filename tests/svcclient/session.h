#pragma once
// Shared pieces of the tests that run the library against the stand-in.

#include <string>
#include <vector>

#include "standin.h"

// "req SIDE HEAD BODY", "nat OP key=value..." (keys sorted, conn left out) or
// "data SIDE bytes=N": one record in a form that expected rows spell out.
std::string canonical(const Recorded& r);
std::vector<std::string> canonical(const std::vector<Recorded>& records, const std::string& kind);

// Takes the stand-in's new records once it holds at least the given numbers
// of each kind (or after waitMs).
std::vector<Recorded> collect(StandIn& standIn, size_t reqs, size_t nats = 0, size_t datas = 0,
                              int waitMs = 3000);

// Settings every service test needs: the stand-in's ports, a short service
// time-out and a local message port nobody listens on.
void useStandIn(const StandIn& standIn, int timeoutMs = 3000);

// Signs this process in (step 1 and step 2) under email and code.
int signIn(const std::string& email, const std::string& code);
