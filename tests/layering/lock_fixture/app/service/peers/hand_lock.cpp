// Reaches the transfer list through a callback, then between explicit lock calls.
void listed(ManageNetObj* net) {
    net->transfers().with([](auto&) {});  // allowed
    net->lockTransfers();
    net->transferList().clear();
    net->unlockTransfers();
    net->shares().lock();
}
