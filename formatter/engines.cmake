# The engines of the card data stream: the halftoning engine and LZO.
target_link_libraries(formatter_core PUBLIC halftone lzo2)
