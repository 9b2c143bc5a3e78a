#pragma once
// Gives the print request server (the owner's side of a remote print job)
// its checks and look-ups from the data models. The program calls it once
// when it starts its services; `net` must outlive every print session.

class ManageNetObj;

void installPrintOwner(ManageNetObj& net);
