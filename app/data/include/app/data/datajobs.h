#pragma once
// The request queue's rows served by the data models: for each request id
// what runs and when it is answered, and the models' caches emptied at
// logout (in the order the models were made).

class AllDataDriverManager;

void registerDataJobs(AllDataDriverManager& queue);
