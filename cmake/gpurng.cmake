# libgpurng: the Saru generator and the device random stream service.
