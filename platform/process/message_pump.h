#pragma once
// Serving the calling thread's pending events while it is busy or pausing.

// Delivers the events already waiting for the calling thread and returns; it never waits.
// A thread without an event dispatcher has nothing to serve.
void pumpMessages();

// Pauses the calling thread for `ms` milliseconds while its events keep being served.
void waitServingMessages(int ms);
