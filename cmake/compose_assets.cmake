# Makes the game's assets folder in the build: the repository's assets with the generated
# catalogue and banners in place of the small hand-written sample.
# Usage: cmake -DSRC=<assets> -DCONTENT=<levelgen output> -DOUT=<build assets> -P compose_assets.cmake
file(REMOVE_RECURSE "${OUT}")
file(COPY "${SRC}/" DESTINATION "${OUT}")
file(COPY "${CONTENT}/categories.txt" "${CONTENT}/levels.txt" DESTINATION "${OUT}/catalogue")
file(REMOVE_RECURSE "${OUT}/Banners")
file(COPY "${CONTENT}/Banners" DESTINATION "${OUT}")
