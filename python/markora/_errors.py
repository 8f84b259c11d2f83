"""The exceptions of the markora package (the compiled module raises these classes)."""


class LabelFileError(Exception):
    """A label file could not be read or written; the message is the failure's text."""


class CheckFailed(AssertionError):
    """A check on the data failed.

    The shape rasteriser's checks carry their message ("Polygon must have points more than 2");
    the label-file check carries none. ``reason`` always says in words which condition was not
    met, and is what ``str()`` shows when there is no message.
    """

    reason = ""

    def __str__(self):
        return super().__str__() or self.reason
