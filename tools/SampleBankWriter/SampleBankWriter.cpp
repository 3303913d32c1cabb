namespace QuorvaneTools {
}
