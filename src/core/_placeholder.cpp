namespace markora {}
